#pragma once
// Registers every component type of the system for scene files and templates.
void RegisterSystemComponentTypes();
// Hands the script host the classes offered to scripts: the platform's classes, the tweener types,
// the exported class list (script_host/bind_custom.h) and the project's additions, in this order.
// Main thread, before the script host starts.
void RegisterSystemBindLists();

// Connects what reports touches today, the platform's pointer, to the performance manager's touch
// report (power save). The input layer takes this over once it exists.
void ConnectTouchReports();
