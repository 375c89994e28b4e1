#pragma once
// The save-point snapshot: a small copy of the visible back buffer that the
// save slots show, taken at save points and, while the page is a save
// point, in every frame in which nothing moves. Automatic saves made while
// pictures move wait for a snapshot of a still screen for their thumbnail.

namespace varune::adv {

// Once a frame at the tail of the scene update: whether the screen is
// still; asks for a snapshot when it is and the page is a save point.
void check_save_point_ready();
// Takes and publishes the requested snapshot: the caption becomes its name.
void commit_save_point_snapshot();
// The frame step's part, after the drawing: the requested snapshot, and a
// page's once the story drew this frame as the top screen (a page's waits
// while another screen is drawn over the story).
void commit_frame_snapshot();
// The copy and the waiting slots, without the request bookkeeping.
void publish_save_point_snapshot();
// The copy alone; false when no snapshot was published.
bool take_save_point_snapshot();
// The end of the story: names, textures and waiting slots go.
void release_save_point_snapshot();

}  // namespace varune::adv
