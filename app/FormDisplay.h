// Makes the main window the place the display pass renders to. Kept apart
// from the window's own code: the core's sink pointer shares its name with a
// type that <QGuiApplication> declares on X11.
#pragma once

class TSDIAppForm;

// nullptr disconnects.
void ConnectDisplay(TSDIAppForm* form);
// Disconnects when the display is this form (a form going away).
void DisconnectDisplay(const TSDIAppForm* form);

// ImgDisp for a handler of the form: the pass runs on a worker while the
// window goes on painting (a large view at a high ratio takes a while), and
// what it gives the form (view, labels, messages) arrives in order once it
// ends. When the form is not the display, plain ImgDisp. A viewport size
// given (device pixels) stands for the one the form has.
void ImgDispInBackground(TSDIAppForm* form, int w = -1, int h = -1);
