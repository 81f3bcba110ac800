// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the application draws, chosen before the QApplication exists (Qt reads
// both settings only then).
//
// Every window is a raster window, and stays one: Qt Quick, which draws each
// web view (a QWebEngineView is a Qt Quick widget inside), draws with the
// raster engine too. Drawn through the GPU instead, a web view is a texture
// the window must composite, and the first one added to a raster window
// makes Qt destroy the native window and make a new one with an OpenGL
// surface: the window vanished and came back elsewhere, and the GUI thread
// stood still for the new surface and its shaders. Web page backgrounds are
// read back into pictures at most 25 times a second, which a raster web view
// gives without a read-back from the GPU.
//
// OpenGL contexts are shared, as Qt WebEngine asks of every application.

namespace velorin::ui {

void prepareAppGraphics();

}  // namespace velorin::ui
