#pragma once
// ZemServer's resources: the dialog template, the string table, the bitmaps and the icon.

// Registers every resource with the framework. Called once at start-up, before the first
// window or message box; calling it again changes nothing.
void RegisterZemServerResources();
