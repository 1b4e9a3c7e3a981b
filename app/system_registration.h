#pragma once
// Registers every component type of the system for scene files and templates.
void RegisterSystemComponentTypes();
// Hands the script host the classes every subsystem offers to scripts, one list per subsystem in
// the order of the layers (the platform's first). Main thread, before the script host starts.
void RegisterSystemBindLists();

// Connects what reports touches today, the platform's pointer, to the performance manager's touch
// report (power save). The input layer takes this over once it exists.
void ConnectTouchReports();
