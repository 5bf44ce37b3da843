// A list source that reaches the network and Qt: the layout check must refuse it.
#include <QString>

#include "net/HttpSession.h"
