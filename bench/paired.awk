# SPDX-License-Identifier: GPL-3.0-or-later
# Pairs the runs of two labels of measure's output by group and round, and
# prints per group: the median of the per-round wall-time ratios num/den, the
# median wall times (ms), the median peak memories (KiB) and their difference;
# then one summary line over all groups. Works with mawk (no asort).
#
#   awk -v num=LABEL -v den=LABEL -f paired.awk runs.tsv
#
# Output lines (tab-separated):
#   group  GROUP  RATIO  NUM_MS  DEN_MS  NUM_KIB  DEN_KIB  DIFF_KIB  FAILED_RUNS
#   all    GROUPS MEDIAN_RATIO  MIN_RATIO  MAX_RATIO  MEDIAN_DIFF_KIB  MAX_DIFF_KIB  FAILED_RUNS

function median(values, count,    sorted, i, j, value) {
    if (count == 0)
        return 0
    for (i = 1; i <= count; i++) {
        value = values[i]
        for (j = i - 1; j >= 1 && sorted[j] > value; j--)
            sorted[j + 1] = sorted[j]
        sorted[j + 1] = value
    }
    if (count % 2)
        return sorted[(count + 1) / 2]
    return (sorted[count / 2] + sorted[count / 2 + 1]) / 2
}

BEGIN { FS = OFS = "\t" }

$2 == num || $2 == den {
    if (!($1 in known)) {
        known[$1] = 1
        groups[++group_count] = $1
    }
    wall[$2, $1, $3] = $4
    rss[$2, $1, $3] = $5
    if ($6 != 0)
        failed[$1]++
    if ($3 + 1 > rounds[$1])
        rounds[$1] = $3 + 1
}

END {
    all_failed = 0
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        n = 0
        split("", ratios); split("", num_ms); split("", den_ms); split("", num_kib); split("", den_kib)
        for (r = 0; r < rounds[group]; r++) {
            if (!((num, group, r) in wall) || !((den, group, r) in wall))
                continue
            n++
            ratios[n] = wall[num, group, r] / wall[den, group, r]
            num_ms[n] = wall[num, group, r] / 1e6
            den_ms[n] = wall[den, group, r] / 1e6
            num_kib[n] = rss[num, group, r]
            den_kib[n] = rss[den, group, r]
        }
        ratio = median(ratios, n)
        diff = median(num_kib, n) - median(den_kib, n)
        group_ratios[g] = ratio
        group_diffs[g] = diff
        all_failed += failed[group]
        printf "group\t%s\t%.3f\t%.2f\t%.2f\t%d\t%d\t%d\t%d\n", group, ratio, median(num_ms, n), median(den_ms, n),
            median(num_kib, n), median(den_kib, n), diff, failed[group] + 0
    }
    low = high = group_ratios[1]
    max_diff = group_diffs[1]
    for (g = 2; g <= group_count; g++) {
        if (group_ratios[g] < low) low = group_ratios[g]
        if (group_ratios[g] > high) high = group_ratios[g]
        if (group_diffs[g] > max_diff) max_diff = group_diffs[g]
    }
    printf "all\t%d\t%.3f\t%.3f\t%.3f\t%d\t%d\t%d\n", group_count, median(group_ratios, group_count), low, high,
        median(group_diffs, group_count), max_diff, all_failed
}
