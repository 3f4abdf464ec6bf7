-- Level 1: the gate opens and the level ends.
local outro = {}

function outro.start(level)
    level:open("gate")
    level:play_sound("gate_open")
    level:fade_out(2.0)
    level:next_level("level2")
end

return outro
