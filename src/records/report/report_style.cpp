/*
 * Holds the page's whole style sheet as one string literal, so the returned pointer stays valid
 * for the life of the program and is not to be freed. The sheet and the chart writers are tied
 * together by class names alone: the charts write good, failed, stopped, speed, grid, tick, date,
 * baseline and axis-title, and the rules here give those their colours and type sizes. A class
 * renamed on one side loses its style without a compile error. The shared colours are custom
 * properties in :root, read through var(), so a change there reaches bars and legend alike.
 */
#include "records/report/report_style.h"

namespace records {

// A light theme in the system's own sans-serif face; the colours of good (green), failed
// (red) and stopped (grey) units are the same in every chart and legend.
const char* ReportStyle() {
    // The raw literal ends only at the closing parenthesis followed by css and a quote, so the
    // quotes and parentheses inside need no escapes. A legend entry's class only sets --swatch,
    // which the square before its text inherits as background. The alert rule follows the fill
    // rules because at equal specificity the later one wins, leaving an outline. The track grey
    // #f0f2f5 is written twice, for SVG and table bars. An svg shrinks in proportion to its card:
    // main's 1180 less 48 padding, then 42 for a section's padding and border, leaves 1090 for a
    // chart drawn 1100 wide.
    return R"css(
:root { --good: #2f9e5f; --failed: #d9443f; --stopped: #a3acb9; --speed: #3b74c4;
        --text: #1f2933; --muted: #616e7c; --line: #e4e7eb; --page: #f5f7fa; --card: #ffffff; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--page); color: var(--text);
       font: 14px/1.45 "Inter", "Segoe UI", "Noto Sans", "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; }
main { max-width: 1180px; margin: 0 auto; padding: 28px 24px 40px; }
header h1 { margin: 0 0 4px; font-size: 26px; font-weight: 650; letter-spacing: -0.01em; }
header .source { margin: 0 0 18px; color: var(--muted); }
header .source code { color: var(--text); background: #eaeef3; padding: 1px 6px; border-radius: 4px;
                      font: 13px "DejaVu Sans Mono", Consolas, monospace; word-break: break-all; }
.summary { display: grid; grid-template-columns: repeat(auto-fit, minmax(160px, 1fr)); gap: 12px; margin: 0; }
.summary div { background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 12px 16px; }
.summary dt { color: var(--muted); font-size: 12px; text-transform: uppercase; letter-spacing: 0.06em; }
.summary dd { margin: 2px 0 0; font-size: 24px; font-weight: 600; font-variant-numeric: tabular-nums; }
.summary dd.range { font-size: 15px; font-weight: 500; padding-top: 6px; }
.summary dd small { display: block; font-size: 12px; font-weight: 400; color: var(--muted); }
section { background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 18px 20px 14px;
          margin-top: 18px; }
section h2 { margin: 0 0 2px; font-size: 17px; font-weight: 600; }
section h3 { margin: 14px 0 0; font-size: 14px; font-weight: 600; color: var(--muted); }
section p.note { margin: 0 0 8px; color: var(--muted); font-size: 13px; }
p.empty { margin: 8px 0; color: var(--muted); font-size: 15px; }
.legend { display: flex; gap: 18px; margin: 4px 0 6px; color: var(--muted); font-size: 13px; }
.legend span::before { content: ""; display: inline-block; width: 11px; height: 11px; margin-right: 6px;
                       border-radius: 2px; vertical-align: -1px; background: var(--swatch); }
.legend .good { --swatch: var(--good); } .legend .failed { --swatch: var(--failed); }
.legend .stopped { --swatch: var(--stopped); } .legend .speed { --swatch: var(--speed); }
.legend .alert::before { background: none; border: 2px solid var(--failed); width: 9px; height: 9px; }
svg { display: block; max-width: 100%; height: auto; font-family: inherit; }
svg text { fill: var(--text); font-size: 13px; }
svg .tick { fill: var(--muted); font-size: 11.5px; font-variant-numeric: tabular-nums; }
svg .tick .date { font-weight: 600; fill: var(--text); }
svg .axis-title { fill: var(--muted); font-size: 12px; }
svg .grid { stroke: var(--line); stroke-width: 1; }
svg .baseline { stroke: #9aa5b1; stroke-width: 1; }
svg .track { fill: #f0f2f5; }
svg .good { fill: var(--good); } svg .failed { fill: var(--failed); } svg .stopped { fill: var(--stopped); }
svg .speed { fill: var(--speed); }
svg .alert { fill: none; stroke: var(--failed); stroke-width: 2.5; }
svg .value { fill: var(--muted); font-variant-numeric: tabular-nums; }
svg .value .units, svg .value .yield { fill: var(--text); font-weight: 600; }
svg .alert-label { fill: var(--failed); font-weight: 700; }
svg .last-failed .name { fill: var(--failed); font-weight: 600; }
table.failures { width: 100%; border-collapse: collapse; margin-top: 6px; font-variant-numeric: tabular-nums; }
table.failures th { text-align: left; font-size: 12px; color: var(--muted); font-weight: 600;
                    text-transform: uppercase; letter-spacing: 0.05em; border-bottom: 1px solid var(--line);
                    padding: 6px 8px; }
table.failures td { padding: 7px 8px; border-bottom: 1px solid var(--line); vertical-align: top; }
table.failures .rank { width: 36px; color: var(--muted); }
table.failures .text { word-break: break-word; }
table.failures .count { width: 80px; text-align: right; }
table.failures .share { width: 220px; white-space: nowrap; }
.share-track { display: inline-block; width: 130px; height: 10px; background: #f0f2f5; border-radius: 5px;
               overflow: hidden; margin-right: 10px; vertical-align: 0; }
.share-bar { display: block; height: 100%; background: var(--failed); }
footer { margin-top: 18px; color: var(--muted); font-size: 12px; text-align: center; }
)css";
}

}  // namespace records
