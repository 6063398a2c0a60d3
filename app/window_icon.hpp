#pragma once
// The window icon: a wrist computer's round face with a sweeping arrow,
// drawn at each size it is asked for.

#include <QIcon>
#include <QImage>

QIcon WindowIcon();
// The drawing at one size, also written out as the desktop menu's icons.
QImage WindowIconImage(int size);
