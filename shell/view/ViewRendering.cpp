#include "view/ViewRendering.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

// The renderer of the application's shared OpenGL context, as its driver names it; empty without one.
QByteArray sharedRenderer() {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!shared || !shared->isValid())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(shared->format());
    surface.create();
    if (!shared->makeCurrent(&surface))
        return {};
    const auto* renderer = reinterpret_cast<const char*>(shared->functions()->glGetString(GL_RENDERER));
    QByteArray name(renderer ? renderer : "");
    shared->doneCurrent();
    return name;
}

// A choice of the user's, through the environment, is left as it is: QT_QUICK_BACKEND=rhi keeps OpenGL
// on a software driver too; QT_QUICK_BACKEND=software or QT_OPENGL=software goes without it anywhere.
bool chosenByUser() {
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || qgetenv("QT_OPENGL") == "software";
}

bool softwareChosenByUser() {
    const QByteArray backend = qgetenv("QT_QUICK_BACKEND");
    return (!backend.isEmpty() && backend != "rhi") || qgetenv("QT_OPENGL") == "software";
}

bool softwareRenderer(const QByteArray& renderer) {
    const QByteArray name = renderer.toLower();
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
        if (name.contains(software))
            return true;
    return false;
}

} // namespace

void chooseViewRendering() {
    if (!chosenByUser() && softwareRenderer(sharedRenderer()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

bool viewDrawsThroughOpenGL() {
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    // The software scene graph is a back end of its own; the graphics interface still names OpenGL then.
    const QString backend = QQuickWindow::sceneGraphBackend();
    return shared && shared->isValid() && !softwareChosenByUser() &&
           (backend.isEmpty() || backend == QLatin1String("rhi")) &&
           QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL;
}
