#pragma once

class QProcess;

namespace ruvia::test {

/// Ends a helper process the test started: asks it to terminate, and kills it when it has not
/// gone within grace_ms.
void stop_process(QProcess& process, int grace_ms = 5000);

} // namespace ruvia::test
