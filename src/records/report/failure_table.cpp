#include "records/report/failure_table.h"

#include "records/port_yield.h"
#include "records/report/html_text.h"

namespace records {

void WriteFailureTable(std::ostream& out, const std::vector<FailureCount>& failures, int allFailures) {
    out << "<table class=\"failures\">\n<thead><tr><th class=\"rank\">#</th><th>Failure</th>"
           "<th class=\"count\">Units</th><th class=\"share\">Share of failures</th></tr></thead>\n<tbody>\n";
    int rank = 0;
    for (const FailureCount& failure : failures) {
        const double share = allFailures == 0 ? 0.0 : 100.0 * failure.count / allFailures;
        out << "<tr><td class=\"rank\">" << ++rank << "</td><td class=\"text\">" << HtmlText(failure.text)
            << "</td><td class=\"count\">" << GroupedNumber(failure.count) << "</td><td class=\"share\">"
            << "<span class=\"share-track\"><span class=\"share-bar\" style=\"width:" << SvgNumber(share)
            << "%\"></span></span>"
            << "<span class=\"share-text\">" << PercentText(share) << "</span></td></tr>\n";
    }
    out << "</tbody>\n</table>\n";
}

}  // namespace records
