// Where the program's windows appear on the desktop. Main thread only.
#pragma once

class QWidget;

// Moves the window so that its frame is centred on the primary screen; leaves it where it is
// when there is no screen.
void CentreOnDesktop(QWidget& window);
