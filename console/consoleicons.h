// The console's pictures, drawn in code: the servers tree's ten images, the
// toolbar's buttons and the splash picture.
#pragma once
#include <QIcon>
#include <QPixmap>

namespace hostconsole {

// Image 0..9 of the servers tree (even: normal, odd: selected).
QIcon ServerImageIcon(int image);
// The toolbar button of a command; a null icon for others.
QIcon ToolbarIcon(int id);
// The splash picture (the program's resource holds it as a PNG).
QPixmap DrawSplashPicture();

}  // namespace hostconsole
