-- Level 1: the player arrives at the harbour at dusk.
local intro = {}

function intro.start(level)
    level:set_time_of_day(19.5)
    level:spawn("player", {x = 12, y = 0, z = -40})
    level:spawn("crate", {x = 14, y = 0, z = -38})
    level:spawn("crate", {x = 15, y = 0, z = -38})
    level:spawn("crate", {x = 14, y = 1, z = -38})
    level:play_music("harbour_theme")
    level:show_text("The harbour is quiet tonight.")
end

function intro.update(level, seconds)
    if level:player_near("gate", 3) then
        level:show_text("The gate is locked. Look for the key.")
    end
end

return intro
