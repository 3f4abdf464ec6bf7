// Water surface: two scrolling normal maps and a fresnel term.
uniform sampler2D normal_map;
uniform samplerCube sky;
uniform float time_seconds;
uniform vec3 eye_position;

varying vec3 world_position;
varying vec2 texture_coordinates;

void main()
{
    vec2 offset_a = texture_coordinates + vec2(0.03, 0.01) * time_seconds;
    vec2 offset_b = texture_coordinates * 1.7 - vec2(0.02, 0.04) * time_seconds;
    vec3 normal = normalize(texture2D(normal_map, offset_a).xyz +
                            texture2D(normal_map, offset_b).xyz - 1.0);
    vec3 to_eye = normalize(eye_position - world_position);
    float fresnel = pow(1.0 - max(dot(normal, to_eye), 0.0), 5.0);
    vec3 reflected = textureCube(sky, reflect(-to_eye, normal)).rgb;
    vec3 deep_water = vec3(0.02, 0.10, 0.15);
    gl_FragColor = vec4(mix(deep_water, reflected, fresnel), 1.0);
}
