/* The latency of one load that depends on the one before, at random places
 * in an array of a given size: what each step of a lookup pays when the
 * store is too large for the caches, and the floor of a call that must
 * follow a chain of such loads.
 *
 *     chase BYTES STEPS      prints nanoseconds per load (processor time)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static uint64_t state = 0x9E3779B97F4A7C15u;

static uint64_t next_random(void) {
    /* xorshift64*: enough to scatter the cycle over the array. */
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Du;
}

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    size_t count = (size_t)strtoull(argv[1], NULL, 10) / sizeof(uint64_t);
    size_t steps = (size_t)strtoull(argv[2], NULL, 10);
    if (count < 2) count = 2;
    uint64_t *order = malloc(count * sizeof *order);
    uint64_t *next = malloc(count * sizeof *next);
    if (!order || !next) return 1;
    for (size_t i = 0; i < count; ++i) order[i] = i;
    for (size_t i = count - 1; i > 0; --i) {
        size_t j = (size_t)(next_random() % (i + 1));
        uint64_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    /* One cycle through every element, in the shuffled order. */
    for (size_t i = 0; i < count; ++i) next[order[i]] = order[(i + 1) % count];
    free(order);

    uint64_t at = 0;
    for (size_t i = 0; i < count && i < steps; ++i) at = next[at]; /* warm up */
    struct timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (size_t i = 0; i < steps; ++i) at = next[at];
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    double ns = (double)(end.tv_sec - start.tv_sec) * 1e9 + (double)(end.tv_nsec - start.tv_nsec);
    printf("%.2f %llu\n", ns / (double)steps, (unsigned long long)at);
    free(next);
    return 0;
}
