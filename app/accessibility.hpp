#pragma once
// What assistive technology sees of the window beyond what Qt gives every
// widget: the main window as a window (not a bare container), and the
// progress gauge as a progress bar with its name, its value within its
// range, the percentage as text and the time spent and left as its
// description (the gauge announces its own changes of value).

// Makes both known to QAccessible; once per process, before either is asked
// for its interface (the main window's constructor calls it).
void InstallAccessibility();
