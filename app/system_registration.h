#pragma once
// Registers every component type of the system for scene files and templates.
void RegisterSystemComponentTypes();
// Hands the script host the classes every subsystem offers to scripts, one list per subsystem in
// the order of the layers (the platform's first). Main thread, before the script host starts.
void RegisterSystemBindLists();
