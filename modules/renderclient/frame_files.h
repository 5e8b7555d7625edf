// The frame files the render client writes: their names, and an output
// folder made ready for a run (created, and emptied of the frames an earlier
// run left, so that the folder holds exactly this run's frames).
#pragma once

#include <string>

namespace renderclient {

// DIR/frame_NNNN.png for frame number f (four digits at least).
std::string FramePath(const std::string& dir, int frame);

// True for a file name this program writes: "frame_" + four or more digits + ".png".
bool IsFrameFileName(const std::string& name);

// Creates the folder if needed and removes the frame files in it (only those
// names, never anything else, nor anything in subfolders). False with *why
// set when the folder cannot be made or a frame file cannot be removed.
bool PrepareFrameFolder(const std::string& dir, std::string* why);

}  // namespace renderclient
