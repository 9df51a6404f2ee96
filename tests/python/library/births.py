"""Births whose charts were worked out by hand, and what their entries must be found by.

1990-05-17 14:30 Asia/Shanghai, female: lunar 庚午 year, 4th month, day 23, hour 未.
  Life palace: from 寅 forward to month 4 (巳), back 7 hours to 未 -> 戌. Body: from 巳
  forward 7 -> 子. Five tigers for 庚: 寅 is 戊寅, so 戌 is 丙戌, 屋上土: earth 5 bureau.
  紫微, earth 5, day 23: 25 = 5 x 5, two over (even): 寅 + 4 = 午, forward 2 -> 申.
  天府 mirrors it over 寅-申: 申. 天同 is 紫微 - 5 -> 卯; 廉贞 紫微 - 8 -> 子; 贪狼
  天府 + 2 -> 戌 (life); 天相 天府 + 4 -> 子. Palaces from 戌 backward: 夫妻 申, 交友 卯,
  福德 子. 庚 makes 天同 化忌 (in 卯, 交友) and 太阳 化禄.

Lunar 1984-1-6 at 00:30 Asia/Shanghai, male: 甲子 year, 1st month, hour 子.
  Life palace 寅 (month 1 from 寅, hour 子 no step back). 甲 gives 寅 the stem 丙: 丙寅,
  炉中火: fire 6 bureau. 紫微, fire 6, day 6: exactly 6 x 1 -> 寅. 天府 mirrors 寅: 寅.
  So 紫微 and 天府 sit together in the life palace at 寅: 紫府同宫. 甲 makes 太阳 化忌.
"""

WANG = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}
LI = {"lunar": "1984-1-6", "time": "00:30", "tz": "Asia/Shanghai", "gender": "male"}
