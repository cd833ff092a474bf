// Makes the main window the place the display pass renders to. Kept apart
// from the window's own code: the core's sink pointer shares its name with a
// type that <QGuiApplication> declares on X11.
#pragma once

class TSDIAppForm;

// nullptr disconnects.
void ConnectDisplay(TSDIAppForm* form);
// Disconnects when the display is this form (a form going away).
void DisconnectDisplay(const TSDIAppForm* form);
