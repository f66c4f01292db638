// The two things a run does: describe its PDFs (--info), or convert its share of their pages.
#pragma once

#include <string>
#include <vector>

#include "Inputs.h"
#include "Settings.h"

namespace ostrel {

// Each status is the process's exit status.
int DescribeInputs(const Settings& settings, const std::vector<Input>& inputs,
                   const std::vector<Problem>& problems);
int ConvertInputs(const Settings& settings, const std::vector<Input>& inputs,
                  const std::vector<Problem>& problems);

}  // namespace ostrel
