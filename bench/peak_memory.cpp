// Runs a program and prints its peak resident memory in KiB (ru_maxrss from
// wait4). The program is started from this small process, so that the peak
// is the program's own and not that of whoever ran the benchmark (a child
// keeps its parent's peak across exec).
//
//   kaflo_bench_peak PROGRAM [ARGS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    constexpr int exec_failed = 127;
    if (argc < 2) {
        std::fputs("usage: kaflo_bench_peak PROGRAM [ARGS...]\n", stderr);
        return EXIT_FAILURE;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("kaflo_bench_peak: fork");
        return EXIT_FAILURE;
    }
    if (pid == 0) {
        ::execv(argv[1], argv + 1);
        std::perror("kaflo_bench_peak: exec");
        ::_exit(exec_failed);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        std::perror("kaflo_bench_peak: wait4");
        return EXIT_FAILURE;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kaflo_bench_peak: %s failed\n", argv[1]);
        return EXIT_FAILURE;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return EXIT_SUCCESS;
}
