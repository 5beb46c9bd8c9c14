#pragma once

// Hooks the sign-in screens into the settings window: its account pane and
// its login sheet. The main window shows its own login sheet (src/ui/shell).

// Registers the account pane and the login sheet with the settings window.
void installAccountViews();
