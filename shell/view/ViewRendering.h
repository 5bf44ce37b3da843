#pragma once

// How the web view draws, chosen once after the application object exists and before the first web view:
// through OpenGL where the window system's OpenGL runs on a graphics card, in software where that OpenGL
// is itself software (Mesa's llvmpipe, softpipe or swrast, as under Xvfb, a virtual machine or a remote
// desktop). There, OpenGL would composite the whole window on the processor's cores at every repaint,
// however small (a blinking cursor, a busy notice): the engine's own software output and a plain window
// cost a fraction of that. A user's QT_QUICK_BACKEND or QT_OPENGL=software decides instead.
void chooseViewRendering();

// Whether the web view draws through OpenGL, in textures the window composites.
bool viewDrawsThroughOpenGL();
