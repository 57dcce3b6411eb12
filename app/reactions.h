#pragma once
// What players see and hear of the rules' events: sounds, log lines, screen effects, gore and the
// view models. The window wires these; the dedicated server wires none of them.
namespace mv {

void wire_presentation();
// Everything the program's role asks for: presentation unless it runs as the dedicated server,
// and the network outbox of an online guest or host. Run again when the role changes.
void wire_reactions();

}  // namespace mv
