#pragma once

// A row whose body needs the shell that setup registered (summon::Shell).
// The shell is the program's own glue, not a service a page could name, so
// it is no parameter of the row: each call finds it in the state registry
// and runs the row `make` builds with it. Without one (the invoke tool)
// `make` gets an empty pointer.
#include <memory>

#include "commands/binding.h"
#include "summon/shell.h"

namespace marlovent::commands {

template <class Make>
CommandBinding with_shell(Make make) {
  CommandBinding row = make(std::shared_ptr<summon::Shell>{});
  row.handler = [make](const CommandCall& call, const core::StateRegistry& registry) {
    make(summon::find_shell(registry)).handler(call, registry);
  };
  return row;
}

}  // namespace marlovent::commands
