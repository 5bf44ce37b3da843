// A list source that reaches Qt WebEngine, the main window and the view: the layout check must refuse it.
#include <QWebEngineView>

#include "Unit1.h"
#include "view/ResultViewer.h"
