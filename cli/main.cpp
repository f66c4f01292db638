// ostrel-convert: the engine on the command line, for scripts, servers and clusters.
#include "Run.h"
#include "Stop.h"

int main(int argc, char** argv) {
  ostrel::CatchStopSignals();
  ostrel::Settings settings;
  if (const int status = ostrel::ReadCommandLine(argc, argv, settings); status >= 0) return status;
  std::vector<ostrel::Problem> problems;
  const std::vector<ostrel::Input> inputs =
      ostrel::CollectInputs(settings.inputs, settings.recursive, problems);
  if (settings.info) return ostrel::DescribeInputs(settings, inputs, problems);
  return ostrel::ConvertInputs(settings, inputs, problems);
}
