#pragma once
// Registers every component type of the system for scene files and templates.
void RegisterSystemComponentTypes();
