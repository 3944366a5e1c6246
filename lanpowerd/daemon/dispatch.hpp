// Form-word dispatch of lanpowerd: timer, poe_budget, poe, plan.
#pragma once

// Runs the form named by argv[1]; gives the process exit status (0 for every form that ends).
int lanpowerdMain(int argc, char** argv);
