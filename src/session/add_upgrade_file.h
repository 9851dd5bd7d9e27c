#pragma once
// Adding one file to an upgrade list as the operator does it: a package is inserted;
// anything else is read as a saved upgrade list, which replaces the list's images.
#include <string>

#include "upgrade_data/upgrade_list.h"

namespace VelmarToolSet {

struct AddFileOutcome {
    // Index of the new image, 0 when a saved list was loaded, -1 on failure.
    int index = -1;
    // On a failure worth a message: its text, naming the file once ("photo.pck: invalid
    // signature"), and caption ("Load Package Error" for a path containing ".pck", else
    // "Open Rs232 Error"). Empty when a saved list loaded but held no image.
    std::string message;
    std::string caption;
};

AddFileOutcome AddUpgradeFile(UpgradeList& list, const std::string& path);

}  // namespace VelmarToolSet
