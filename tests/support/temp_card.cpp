/*
 * Reads the sample-card folder from the environment and builds paths inside a scratch folder.
 */
#include "support/temp_card.h"

namespace testing_support {

QString TestCardsFolder()
{
    return qEnvironmentVariable("VELORINA_TEST_CARDS");
}

TempFolder::TempFolder() = default;

QString TempFolder::Path(const QString& relative) const
{
    // An empty relative gives the folder itself.
    return relative.isEmpty() ? dir_.path() : dir_.path() + u'/' + relative;
}

} // namespace testing_support
