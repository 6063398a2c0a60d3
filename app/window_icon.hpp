#pragma once
// The window icon: a wrist computer's round face with a sweeping arrow,
// drawn at each size it is asked for.

#include <QIcon>

QIcon WindowIcon();
