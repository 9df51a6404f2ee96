"""The calendar: a civil moment to the facts the engine reads (lunar date, jie month,
instants, the pillars by the engine's own count), for one birth (`facts`) or a block of
them (`block`); the tabulated lunar months and jie terms of calendar years (`years`);
zones (`zones`, `clock`) and true solar time."""
