#include "records/records_news.h"

namespace records {

namespace {

std::string Units(size_t count) { return std::to_string(count) + (count == 1 ? " unit" : " units"); }

}  // namespace

std::string RecordsNews::Text() const {
    switch (kind) {
    case Kind::Off: return "Production records are not kept: " + reason;
    case Kind::Waiting:
        return "Production records are waiting: " + reason + "; units are kept and written when the file takes them";
    case Kind::QueueFull:
        return "Production records: " + Units(units) + " are waiting, the most kept in memory; newer units wait in " +
               place;
    case Kind::Written: {
        std::string text = "Production records are written again: " + Units(units) + " recorded after waiting";
        if (kept > 0)
            text += "; " + Units(kept) + " wait in " + place +
                    " and go into the file when either program or records sync opens it next";
        if (dropped > 0) text += "; " + Units(dropped) + " could not be recorded (too many were waiting)";
        return text;
    }
    case Kind::Unrecorded: return "Production records: " + Units(units) + " could not be recorded: " + reason;
    case Kind::Journaled: {
        std::string text = "Production records: " + Units(units) + " could not be written (" + reason +
                           "); they wait in " + place +
                           " and go into the file when either program or records sync opens it next";
        if (dropped > 0) text += "; " + Units(dropped) + " could not be recorded (too many were waiting)";
        return text;
    }
    case Kind::Merged: {
        std::string text = "Production records: " + Units(units) + " that waited in " + place + " are in the file now";
        if (dropped > 0)
            text += "; " + std::to_string(dropped) + (dropped == 1 ? " line that was not a unit is" : " lines that were not units are") +
                    " kept in " + reason;
        return text;
    }
    case Kind::JournalStuck:
        return "Production records: the units waiting in " + place + " cannot be taken into the file: " + reason +
               "; they stay there";
    case Kind::ServerAway:
        return "Production records wait for the " + reason +
               "; they are kept in the file and go up when the server takes them";
    case Kind::ServerBack: return "Production records go up to the " + reason + " again";
    case Kind::ServerOff: return "Production records stay in the file only: " + reason;
    case Kind::ServerNotUtf8:
        return "Production records: " + reason +
               "; a unit whose text it cannot hold is refused and kept in the file (records sync names it)";
    }
    return reason;
}

}  // namespace records
