#pragma once
// The option parser's classes by name only: headers that take them by reference include
// this, so the parser's large header is compiled only where options are declared.
namespace CLI {
class App;
class Option;
}  // namespace CLI
