#include "core/platform/confirmation_prompt.h"

namespace ombrix {

void PromptWithdrawal::withdraw()
{
    if (withdrawn_)
        return;
    withdrawn_ = true;
    emit withdrawn();
}

} // namespace ombrix
