// What assistive technology learns about the skinned controls: a skinned button is a button
// with a press action, the progress bar a progress bar (a slider when it has a thumb) with its
// value. The skinned controls install this themselves when the first of them is made.
#pragma once

// Installs the accessibility factory of the skinned controls; later calls do nothing.
void InstallSkinAccessibility();
