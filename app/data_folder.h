#pragma once
// The data folder rule the game starts with, shared by the tools that start its systems, so that
// nothing they write (the generated sounds, say) lands in whatever folder they were started from.
namespace mv {

// Chooses the folder (MORVATH_HOME, else the development build's folder, else the per-user one),
// creates and enters it, and records it and the crash log's path in `startup`. When it cannot be
// used, says so on standard error and stays in the current folder. Relative paths the caller
// took from its command line must be made absolute before this call.
void enter_data_folder();

}  // namespace mv
