// "Conv Key": key.txt through the two external tools into a block.rs232 package.
#include "gui/upgrader_frame.h"

void UpgraderFrame::ConvertKeys(wxCommandEvent&) {}
