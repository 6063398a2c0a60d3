#pragma once
// What assistive technology sees of the progress gauge: a progress bar with
// its name, its value within its range, the percentage as text and the time
// spent and left as its description; a change of the value is announced.

class TxGauge;

// Makes the gauge known to QAccessible; once per process, before any gauge
// is asked for its interface (TxGauge's constructor calls it).
void InstallGaugeAccessibility();

// Tells assistive technology that the gauge's value changed.
void AnnounceGaugeValue(TxGauge* gauge);
