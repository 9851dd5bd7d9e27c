#pragma once
// The operator's settings that survive from one run to the next, kept in Config.xml
// (an XML archive in the layout of boost.serialization, archive version 3).
#include <string>
#include <vector>

#include "serial/baud_rates.h"

class RavenflashConfig {
public:
    bool AutoRestart = false;
    std::string SelectCOM = "COM1";     // stored and written back only
    int SelectCOMIndex = 0;             // stored and written back only
    std::string BaudRate = std::to_string(VelmarToolSet::kDefaultBaudRate);  // stored and written back only
    int BaudRateIndex = VelmarToolSet::kDefaultBaudRateIndex;  // entry of the baud-rate choice (SupportedBaudRates())
    std::vector<bool> OperationSelectedCOM;  // entry i: line i takes part
    std::string FilePath;               // where Save writes; not stored in the file

    // Sets FilePath first, then reads the fields in file order. Throws
    // std::ios_base::failure when the file cannot be opened and
    // VelmarToolSet::ArchiveError when it is malformed; fields read before the error
    // keep the values read (a selection list keeps the items read so far).
    void Load(const std::string& path);

    // Writes the six stored fields to FilePath, replacing the old file only once the new
    // one is complete on disk. Throws std::ios_base::failure "Can not Open Config File" or
    // "Can not Write Config File", followed by the path and the system's reason.
    void Save() const;

    // The exact bytes Save writes.
    std::string ToXml() const;
};

// The process-wide settings, holding the defaults until start-up loads the file.
extern RavenflashConfig TheConfig;
