// opens_early.cpp: preloaded, opens a file before main and keeps it open,
// as some preloaded libraries do (libfaketime among them). A standard
// stream that the process was started without then names that file.
#include <fcntl.h>

namespace {

[[gnu::constructor]] void openEarly()
{
	(void)open("/dev/null", O_RDWR);
}

} // namespace
