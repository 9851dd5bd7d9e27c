/*
 * Joins the identity fields that are filled in into one text, the device name first, one field to
 * a line and no line break at the end.
 */
#include "serial/port_identity.h"

namespace VelmarToolSet {

std::string DescribePort(const PortIdentity& identity) {
    std::string text = identity.device;
    if (!identity.byPath.empty()) text += "\n" + identity.byPath;
    if (!identity.byId.empty()) text += "\n" + identity.byId;
    if (!identity.link.empty() && identity.link != identity.device) text += "\n" + identity.link;
    if (!identity.driver.empty()) text += "\ndriver " + identity.driver;
    if (!identity.usbId.empty()) text += "\nUSB " + identity.usbId;
    if (!identity.friendlyName.empty()) text += "\n" + identity.friendlyName;
    // The test is for presence, so a timer of 0 ms is still shown.
    if (identity.latencyTimerMs) text += "\nlatency timer " + std::to_string(*identity.latencyTimerMs) + " ms";
    return text;
}

}  // namespace VelmarToolSet
