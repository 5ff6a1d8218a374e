#pragma once

// Draws the visible part of the picture at the screen's top-left corner.
void RedrawPicture();
