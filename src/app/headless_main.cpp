#include "app/headless_program.h"
#include "core/control/launch_options.h"

using namespace ombrix;

// The program without its window, built without the UI: it always runs
// headless, and knows the commands that talk to a running program.
int main(int argc, char **argv)
{
    setLogPattern();
    const LaunchOptions launch = LaunchOptions::parse(argc, argv);
    if (const std::optional<int> status = runWithoutWindow(argc, argv, launch))
        return *status;
    return runHeadless(argc, argv);
}
