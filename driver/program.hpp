#pragma once
#include "console/console.hpp"
#include "dice/roll_evaluator.hpp"
#include "driver/driver.hpp"

namespace tarvosian {

// The record the program entry hands to run_program: the painters drawing on
// `console`, the rolls made by `evaluator`.
DriverActions program_actions(Console& console, RollEvaluator& evaluator);

}  // namespace tarvosian
