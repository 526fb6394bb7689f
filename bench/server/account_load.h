// The Account service's load: /gettop against a fixed answer with wrk, and /update/
// writes with a client of our own (each request raises one account by one win). The load runs at
// the niceness of the server's account side, with which it shares the benchmark's cores.
#pragma once

#include <string>
#include <vector>

namespace chidon::bench {

// Fills a fresh SQLite accounts file with `count` accounts u0, u1, ... whose tokens are
// "t0", "t1", ..., and random totals.
void fill_sqlite_accounts(const std::string& path, int count);
void fill_postgres_accounts(const std::string& url, int count);

// Requests per second of wrk against the path, or a negative number when wrk is absent.
double wrk_requests_per_second(int port, const std::string& path, int seconds);

// /update/ requests that each raise an account by one, for `seconds`; the rate. With
// `offered` the connections together send no more than that many a second.
double update_writes_per_second(int port, int accounts, int seconds, int connections,
                                double offered = 0);

// `reporters` connections that each send one /update/ for the same account u0 (token "t0") at
// the same moment, `rounds` times, every report raising the total; each report's time in ms.
std::vector<double> concurrent_report_ms(int port, int reporters, int rounds);

// The given quantile (0..1) of `values`, which it sorts; 0 when empty.
double quantile(std::vector<double>& values, double q);

}  // namespace chidon::bench
