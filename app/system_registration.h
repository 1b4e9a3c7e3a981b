#pragma once
// Registers every component type of the system for scene files and templates.
void RegisterSystemComponentTypes();

// Connects what reports touches today, the platform's pointer, to the performance manager's touch
// report (power save). The input layer takes this over once it exists.
void ConnectTouchReports();
