#pragma once
// Each group of cases registers itself, in the order the table lists them.

namespace kestrel::bench {

void RegisterPlayerCases();
void RegisterEnvelopeCases();
void RegisterGateSplitCases();
void RegisterHostCallCases();
void RegisterPolyphonyCases();
void RegisterSimdLoopCases();

}  // namespace kestrel::bench
