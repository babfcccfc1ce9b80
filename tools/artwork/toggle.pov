// Parts of the bat-handle toggle switch, orthographic, one unit per pixel of
// the final image. Screen right is +x, screen up is +y, the camera looks
// along +z from -z.
// Declared on the command line:
//   Part  0 mounting nut (95 x 95), 1 lever shaft (30 x 28), 2 ball tip (43 x 43)
//   Mask  1 renders against nothing, for the coverage (alpha) pass

#version 3.7;

global_settings
{
    assumed_gamma 1.0
    max_trace_level 8
}

#ifndef (Mask)
    #declare Mask = 0;
#end

#switch (Part)
    #case (0) #declare ImgW = 95; #declare ImgH = 95; #break
    #case (1) #declare ImgW = 30; #declare ImgH = 28; #break
    #else     #declare ImgW = 43; #declare ImgH = 43;
#end

// The shaft image is drawn with its x axis along the lever, x = 0 at the tip
// and x = 28 at the pivot, its rows across the lever. The camera frames image
// pixel (0, 0) at the top-left.
camera
{
    orthographic
    #if (Part = 1)
        location <ImgW / 2, -ImgH / 2, -800>
    #else
        location <0, 0, -800>
    #end
    right <ImgW, 0, 0>
    up <0, ImgH, 0>
    direction <0, 0, 1>
}

#include "studio.inc"
#if (Mask)
    background { rgbt 1 }
#else
    Studio (1, 0, 0.2)
#end

// A key close to the part, so flat faces fall off across it as in a photo.
light_source
{
    <-170, 200, -260>, rgb 1.0
    area_light <90, 0, 0>, <0, 90, 0>, 5, 5
    adaptive 0
    circular
    orient
}
light_source { <600, -200, -900>, rgb 0.2 shadowless }

#declare Chrome = texture
{
    pigment { rgb <0.62, 0.62, 0.63> }
    finish
    {
        ambient 0 emission 0
        diffuse 0.08
        specular 0.9 roughness 0.0015
        metallic
        reflection { 0.78 metallic }
    }
}

// Satin nickel plate: a blurred metal, mostly lit by the lights themselves.
#declare Nickel = texture
{
    pigment { rgb <0.66, 0.645, 0.62> }
    finish
    {
        ambient 0 emission 0
        diffuse 0.55
        brilliance 1.5
        specular 0.35 roughness 0.04
        metallic
        reflection { 0.18 metallic }
    }
}

#switch (Part)
#case (0)
    // Washer, hex nut with chamfered corners, threaded bushing with the bore.
    #declare Across = 31;       // half the width across the flats
    #declare NutH = 9;
    union
    {
        difference
        {
            cylinder { <0, 0, 0>, <0, 0, -2.2>, 42 }
            cylinder { <0, 0, 1>, <0, 0, -3>, 18 }
            texture
            {
                pigment
                {
                    gradient <1, -1, 0> scale 120 translate <-60, 60, 0>
                    color_map { [0 rgb 0.46] [0.5 rgb 0.33] [1 rgb 0.25] }
                }
                finish { ambient 0 diffuse 0.6 specular 0.2 roughness 0.05 metallic reflection { 0.08 } }
            }
        }
        
        difference
        {
            intersection
            {
                #declare I = 0;
                #while (I < 6)
                    plane { x, Across rotate z * (60 * I + 30) }
                    #declare I = I + 1;
                #end
                plane { z, -2.2 }
                plane { -z, 2.2 + NutH }
                // chamfer of the corners, front face
                cone { <0, 0, -2.2 - NutH - 6>, Across - 1, <0, 0, -2.2 - NutH + 26>, Across + 30 }
            }
            cylinder { <0, 0, 1>, <0, 0, -30>, 16.5 }
            texture
            {
                // softbox fall-off across the face, brightest toward the key
                pigment
                {
                    gradient <1, -1, 0> scale 110 translate <-55, 55, 0>
                    color_map { [0 rgb 0.86] [0.5 rgb 0.64] [1 rgb 0.5] }
                }
                finish { ambient 0 diffuse 0.5 brilliance 1.4 specular 0.7 roughness 0.012 metallic reflection { 0.35 metallic } }
            }
        }
        // threaded bushing standing through the nut
        difference
        {
            cylinder { <0, 0, -2>, <0, 0, -2.2 - NutH - 5>, 16 }
            cylinder { <0, 0, 0>, <0, 0, -40>, 10.5 }
            texture { Nickel }
            normal { onion 0.6 scale <1, 1, 1.3> }
        }
        torus { 13.3, 2.7 rotate x * 90 translate z * -(2.2 + NutH + 5) texture { Nickel } }
        // the lever's pivot ball seen down the bore
        sphere { <0, 0, -6>, 9.8 texture { Chrome } }
        disc { <0, 0, -3>, z, 11 pigment { rgb 0.01 } finish { diffuse 0.3 } }
    }
#break

#case (1)
    // Lever shaft along x: thicker at the pivot end (x = 28), slight taper.
    union
    {
        cone { <-4, -14, 0>, 5.6, <34, -14, 0>, 6.3 }
        texture { Chrome }
    }
#break

#else
    sphere { 0, 19.6 texture { Chrome } }
#end
